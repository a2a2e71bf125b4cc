#pragma once

#include <functional>
#include <string>
#include <vector>

// The sync library's logger: a message of level L is written when L is at most the
// threshold (INFO at start). Lines go to the sync bridge's log while the client works
// through the extension, else to standard error as "LEVEL: a,b". Never give it a token
// or password.
namespace sv::sync::SyncEngineLogger {

constexpr int FATAL = 0;
constexpr int ERROR = 1;
constexpr int WARN = 2;
constexpr int INFO = 3;
constexpr int DEBUG = 4;

int loggingLevel();
// Stored unchecked.
void setLoggingLevel(int level);

void fatal(const std::vector<std::string>& args);
void error(const std::vector<std::string>& args);
void warn(const std::vector<std::string>& args);
void info(const std::vector<std::string>& args);
void debug(const std::vector<std::string>& args);

// Where the lines go: (level, text of the arguments joined by commas). The client sets the
// bridge's log here while it uses the extension; an empty function restores standard error.
using Output = std::function<void(int level, const std::string& text)>;
void setOutput(Output output);

}  // namespace sv::sync::SyncEngineLogger
