/*
 * Builds the open and create error texts from a path and an errno value, with strerror's system
 * text appended.
 */
#include "platform/exceptions.h"

#include <cstring>

namespace px {

std::string OpenErrorMessage(const std::string& path, int err) {
  return "Cannot open file \"" + path + "\". " + std::strerror(err);
}

std::string CreateErrorMessage(const std::string& path, int err) {
  return "Cannot create file \"" + path + "\". " + std::strerror(err);
}

}  // namespace px
