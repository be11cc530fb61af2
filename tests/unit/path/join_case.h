#pragma once

#include <ostream>
#include <string>
#include <vector>

// One join of the path rules' tables: the parts in order and the joined path.
struct JoinCase {
    std::vector<std::string> parts;
    std::string expected;
};

inline std::ostream& operator<<(std::ostream& out, const JoinCase& c) {
    for (const auto& part : c.parts) out << "[" << part << "] ";
    return out;
}
