// Who is at the other end of a loopback connection: the kernel's socket tables (/proc/net/tcp and
// tcp6) list every TCP socket with its two ends and the user that made it, so the client's socket
// is the entry whose own end is the peer's address and whose far end is ours. An entry without an
// inode is a socket its process has already closed (its user reads as root there), so it names no
// one.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Main/InternalExport.h"

namespace Zelvane::Debuger {

/// The user of the socket in `table` (the text of a socket table) whose own end is `peer` and
/// whose far end is `local`; none when no live entry matches.
LAUNCHER_SHELL_INTERNAL_API std::optional<uid_t> FindSocketUser(std::string_view table, const sockaddr_storage& peer,
                                                                const sockaddr_storage& local);

/// The user of the process at the far end of the connected socket `fd`, from the socket tables in
/// `netFolder`; none with `why` set when they cannot be read or do not list it.
LAUNCHER_SHELL_INTERNAL_API std::optional<uid_t> PeerUser(int fd, std::string& why,
                                                          const std::filesystem::path& netFolder = "/proc/net");

/// Whether a peer of user `uid` may use the console: the app's own user, root, and on a device the
/// debugging bridge's shell user.
LAUNCHER_SHELL_INTERNAL_API bool MayConnect(uid_t uid) noexcept;

}  // namespace Zelvane::Debuger
