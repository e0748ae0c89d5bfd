/*
 * Builds the full display text once, in the base-class message, and keeps the bare path for
 * path().
 */
#include "platform/vcl/Exceptions.h"

namespace vcl {

EFOpenError::EFOpenError(const std::string& path, const std::string& reason)
    : Exception("Cannot open file \"" + path + "\". " + reason), path_(path) {}

EFCreateError::EFCreateError(const std::string& path, const std::string& reason)
    : Exception("Cannot create file \"" + path + "\". " + reason), path_(path) {}

}  // namespace vcl
