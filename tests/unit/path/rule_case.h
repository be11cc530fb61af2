#pragma once

#include <functional>
#include <ostream>
#include <string>

// One case of the path rules that take one or two texts and give one.
struct RuleCase {
    const char* rule;
    std::string name;  // the rule's name and what the case tries
    std::function<std::string()> call;
    std::string expected;
};

inline std::ostream& operator<<(std::ostream& out, const RuleCase& c) { return out << c.rule; }
