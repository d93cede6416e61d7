#pragma once
// The desktop's Trash (freedesktop.org Trash through GIO): an item moved
// there can be put back by the user from the file manager.

#include <string>

#include "core/result.hpp"

namespace tavix_platform {

// Moves the item at the path (a symbolic link itself, not its target) to the
// Trash. The error is GIO's own short description of the failure.
tavix_core::Result<void, std::string> move_to_trash(const std::string& path);

}  // namespace tavix_platform
