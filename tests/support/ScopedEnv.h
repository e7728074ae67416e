#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets (or, with a null value, clears) one environment variable for the life of the object and
// restores what was there before.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) {
            before = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(before ? before->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const char* value) {
        if (value != nullptr) {
            ::setenv(name.c_str(), value, 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

    std::string name;
    std::optional<std::string> before;
};
