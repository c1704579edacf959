/*
 * Keeps one static table that ties a configuration field's name to its width, its generation and
 * its NBFocuserConfig member. Lookup by name, the choice by generation and the list of names all
 * read this table.
 */
#include "config_fields.h"

namespace nbclient {

// Built on first use and not changed after that, so pointers into it stay valid.
const std::vector<ConfigField>& configFields() {
    static const std::vector<ConfigField> fields = {
        {"configInt0", false, false, &NBFocuserConfig::configInt0},
        {"configInt4", false, false, &NBFocuserConfig::configInt4},
        {"configInt8", false, false, &NBFocuserConfig::configInt8},
        {"configByte12", true, false, &NBFocuserConfig::configByte12},
        {"configByte13", true, false, &NBFocuserConfig::configByte13},
        {"configByte14", true, false, &NBFocuserConfig::configByte14},
        {"configByte15", true, false, &NBFocuserConfig::configByte15},
        {"configByte16", true, false, &NBFocuserConfig::configByte16},
        {"configByte17", true, false, &NBFocuserConfig::configByte17},
        {"configByte18", true, true, &NBFocuserConfig::configByte18},
        {"configInt19", false, true, &NBFocuserConfig::configInt19},
        {"configByte23", true, true, &NBFocuserConfig::configByte23},
        {"configByte24", true, true, &NBFocuserConfig::configByte24},
    };
    return fields;
}

// The match is exact and case-sensitive; null means no such name.
const ConfigField* findConfigField(const std::string& name) {
    for (const ConfigField& field : configFields())
        if (name == field.name) return &field;
    return nullptr;
}

// Generation 2 and up gets all 13 fields; a lower value, 0 included, gets the 9 not marked
// generationTwoOnly.
std::vector<ConfigField> configFieldsOf(int generation) {
    std::vector<ConfigField> kept;
    for (const ConfigField& field : configFields())
        if (generation >= 2 || !field.generationTwoOnly) kept.push_back(field);
    return kept;
}

std::string configFieldNames() {
    std::string out;
    for (const ConfigField& field : configFields()) out += (out.empty() ? "" : ", ") + std::string(field.name);
    return out;
}

}  // namespace nbclient
