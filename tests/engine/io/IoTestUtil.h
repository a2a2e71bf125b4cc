#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/base/CVelString.h"
#include "engine/base/VelStringUtil.h"
#include "support/TempDir.h"

namespace ts::test {

inline CVelString W(const std::filesystem::path& p) { return RfUtf8ToUnicodeStr(p.string().c_str()); }
inline CVelString W(const std::string& s) { return RfUtf8ToUnicodeStr(s.c_str()); }
inline std::string U8(const CVelString& s) { return std::string(RfUnicodeToUtf8(s).GetString()); }
inline std::string A(const CVelStringA& s) { return std::string(s.GetString(), static_cast<size_t>(s.GetLength())); }

inline mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Permission checks mean nothing to root: as root the body runs in a child that has
// become an ordinary user, owning `folder` (the parents are opened for searching).
// Returns the body's result (0 = passed).
inline int RunAsOrdinaryUser(const std::filesystem::path& folder, const std::function<int()>& body) {
  if (::geteuid() != 0) return body();
  const uid_t uid = 65534;
  const gid_t gid = 65534;
  lumora::test::handOverToUser(folder, uid, gid);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(99);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

}  // namespace ts::test
