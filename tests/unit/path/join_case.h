#pragma once

#include <ostream>
#include <string>
#include <vector>

// One join of the path rules' tables: the case's test name, the parts in order and the joined path.
struct JoinCase {
    std::string name;
    std::vector<std::string> parts;
    std::string expected;
};

inline std::ostream& operator<<(std::ostream& out, const JoinCase& c) {
    for (const auto& part : c.parts) out << "[" << part << "] ";
    return out;
}
