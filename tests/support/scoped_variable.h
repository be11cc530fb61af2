#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vexu::testing {

// Sets `name` to `value`, or removes it given nothing. On Windows the C runtime's _putenv_s also changes the
// process's environment block, which is where libcurl reads its variables there.
inline void set_variable(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    ::_putenv_s(name, value ? value->c_str() : "");
#else
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
#endif
}

// Sets (or, given nothing, unsets) an environment variable of the test process for one scope and puts the old
// value back afterwards, so that code reading its folders from the environment works on a test's own home.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set_variable(name, value);
    }
    ~ScopedVariable() { set_variable(name_.c_str(), old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace vexu::testing
