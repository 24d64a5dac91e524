// A child's system calls as the kernel sees them: traced one by one (ptrace), or some of its opens
// refused as a file system or a full disk would refuse them (a seccomp filter, kept across exec).
#pragma once

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace testing_support {

/// Runs a child that stopped itself under PTRACE_TRACEME until `stop` says so at the entry of one
/// of its system calls (the number and the first arguments); false when it ended first. Signals it
/// gets meanwhile are passed on; the child dies with the tracer.
inline bool RunToSystemCall(pid_t child, const std::function<bool(long number, const std::uint64_t* arguments)>& stop) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return false;
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int pass = 0;  // a signal the child was stopped for, passed on
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, child, nullptr, pass) != 0 || ::waitpid(child, &status, 0) != child) return false;
    if (!WIFSTOPPED(status)) return false;
    pass = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      if (WSTOPSIG(status) != SIGTRAP) pass = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) return false;
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
    if (stop(static_cast<long>(info.entry.nr), info.entry.args)) return true;
  }
}

/// Whether `number` renames a file.
inline bool IsRename(long number) {
#ifdef SYS_rename
  if (number == SYS_rename) return true;
#endif
  return number == SYS_renameat || number == SYS_renameat2;
}

/// From now on, in this process and what it executes, an open whose flags hold all of `flags`
/// fails with `error`. False when the kernel takes no filter here.
inline bool RefuseOpens(int flags, int error) {
#if defined(__x86_64__)
  constexpr __u32 kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr __u32 kArch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  const auto low = [](int argument) {  // the low half of an argument: both processors are little-endian
    return static_cast<__u32>(offsetof(seccomp_data, args) + sizeof(__u64) * static_cast<unsigned>(argument));
  };
  const auto wanted = static_cast<__u32>(flags);
  const auto refused = SECCOMP_RET_ERRNO | (static_cast<__u32>(error) & SECCOMP_RET_DATA);
  std::vector<sock_filter> program{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef SYS_open
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low(1)),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, wanted),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, wanted, 4, 5),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low(2)),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, wanted),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, wanted, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, refused),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace testing_support
