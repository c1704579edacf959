// nbfocuser: the command-line tool on the library's C functions.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "help_text.h"
#include "log_options.h"
#include "output.h"
#include "simulate_list.h"

int main(int argc, char** argv) {
    cli::Session session;
    std::vector<std::string> words(argv + 1, argv + argc);
    std::string error;
    if (!cli::extractOptions(words, session.options, error)) return cli::usageError(session, error);
    if (session.options.manPage) {
        std::fputs(cli::manPage().c_str(), stdout);
        return 0;
    }
    cli::applyLogOptions(session.options);
    if (session.options.simulate) {
        std::vector<nbsim::SimulatedFocuser> focusers;
        if (!nbsim::parseSimulateList(*session.options.simulate, focusers, error))
            return cli::usageError(session, error);
        nbsim::startSimulation(focusers);
    }
    return cli::runWords(session, std::move(words));
}
