#pragma once
// The class library's exception classes that the program lets reach the application's error display.

#include <stdexcept>
#include <string>

namespace vcl {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& utf8Message) : std::runtime_error(utf8Message) {}
};

// A file that cannot be opened: "Cannot open file "<path>". <reason>"
class EFOpenError : public Exception {
public:
    EFOpenError(const std::string& path, const std::string& reason);
    [[nodiscard]] const std::string& path() const { return path_; }
private:
    std::string path_;
};

// A file that cannot be created or written.
class EFCreateError : public Exception {
public:
    EFCreateError(const std::string& path, const std::string& reason);
    [[nodiscard]] const std::string& path() const { return path_; }
private:
    std::string path_;
};

// A settings value that cannot be read or written.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

}  // namespace vcl
