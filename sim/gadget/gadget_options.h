// The command line of nbfocuser-gadget.
#pragma once

#include <string>

namespace nbgadget {

struct GadgetOptions {
    bool lark = true;  // --model lark (generation 2) or main (generation 1)
    std::string serial = "NBF-GADGET-0001";
    std::string name = "Gadget focuser";
    std::string udc;  // empty: the only one there is
};

extern const char* const kUsage;

// On a wrong command line: false, with error saying why.
bool parseOptions(int argc, char** argv, GadgetOptions& out, std::string& error, bool& help);

}  // namespace nbgadget
