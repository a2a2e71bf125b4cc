/*
 * Filters messages by a threshold and sends those that pass, joined into one line, to the
 * installed output or else to standard error. Threshold and output are shared by the whole
 * process, and reset() puts both back to their starting values.
 */
#include "sync/SyncEngineLogger.h"

#include <cstdio>

#include "aeris/core/ClassState.h"

namespace sv::sync::SyncEngineLogger {

namespace {

int s_level = INFO;
Output s_output;

void reset() {
    s_level = INFO;
    s_output = nullptr;
}
const aeris::ClassState::Entry kClassState(&reset);

void output(int level, const std::vector<std::string>& args) {
    std::string text;
    // The address test marks the first argument, so an empty one still keeps its comma: {"", "a"}
    // gives ",a".
    for (const std::string& a : args) text += (text.empty() && &a == &args.front() ? "" : ",") + a;
    if (s_output) {
        s_output(level, text);
        return;
    }
    static const char* prefixes[] = {"FATAL:", "ERROR:", "WARN:", "INFO:", "DEBUG:"};
    std::fprintf(stderr, "%s %s\n", prefixes[level], text.c_str());
}

void at(int level, const std::vector<std::string>& args) {
    // Lower numbers are graver; a threshold of -1 silences even FATAL.
    if (level <= s_level) output(level, args);
}

}  // namespace

int loggingLevel() { return s_level; }
void setLoggingLevel(int level) { s_level = level; }
void fatal(const std::vector<std::string>& args) { at(FATAL, args); }
void error(const std::vector<std::string>& args) { at(ERROR, args); }
void warn(const std::vector<std::string>& args) { at(WARN, args); }
void info(const std::vector<std::string>& args) { at(INFO, args); }
void debug(const std::vector<std::string>& args) { at(DEBUG, args); }
void setOutput(Output o) { s_output = std::move(o); }

}  // namespace sv::sync::SyncEngineLogger
