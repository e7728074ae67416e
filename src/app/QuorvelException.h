#pragma once

#include <stdexcept>
#include <string>

// The program's own exception: a standard exception carrying a message, thrown by the data
// loaders when a file cannot be used.
class QuorvelException : public std::runtime_error {
public:
    explicit QuorvelException(const std::string& message) : std::runtime_error(message) {}
};
