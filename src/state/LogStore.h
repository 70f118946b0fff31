#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace ratemark {

class LogWindow;

// The application log and the certification log, and the settings of the log
// window. Everything is class-level: any part of the program logs whether or
// not the window exists. Lines go at once into the shared state's appLog /
// certLog (under their lock, so concurrent loggers lose nothing and each
// thread's lines keep their order); an open, visible window also gets the line
// through a job on the main queue.
//
// `window` may be null; a null, hidden or since-closed window only skips the
// view update.
class LogStore {
public:
    using Job = std::function<void()>;
    // Hands a job to the main queue. By default jobs go to dispatch::main();
    // tests install their own to run the view updates when they choose.
    using MainQueuePoster = std::function<void(Job)>;
    // Current wall-clock time; replaceable so that tests see fixed stamps.
    using TimeSource = std::function<std::chrono::system_clock::time_point()>;

    LogStore() = delete;

    // Returns the previous poster; an empty function restores dispatch::main().
    static MainQueuePoster setMainQueuePoster(MainQueuePoster poster);
    // Returns the previous source; an empty function restores the system clock.
    static TimeSource setTimeSource(TimeSource source);

    // Clears the four settings and both stored logs.
    static void reset();
    // Empties both stored logs.
    static void clearDebugLogs();
    // Empties the stored application log.
    static void clearAppLog();
    // Empties both views of a visible window; the stored logs stay.
    static void clearDebugLogsInWindow(LogWindow* window);
    // Empties the application log view of a visible window.
    static void clearAppLogInWindow(LogWindow* window);

    // "<dd-MM-yyyy HH:mm:ss> ------ <text>\n" to the application log.
    static void addTextToLog(LogWindow* window, const std::string& text);
    // "<date>\n" + 43 hyphens + "\n<text>\n\n" to the certification log.
    static void addTextToCertLog(LogWindow* window, const std::string& text);
    // The text as given to the application log (the caller formats it).
    static void addNotFormattedTextToLog(LogWindow* window, const std::string& text);

    // A user-entered server replaces the catalogue for the next run.
    static bool getUseCustomServer();
    static void setUseCustomServer(bool value);
    // Skip the environment check before a run.
    static bool getDontCheckEnvironment();
    static void setDontCheckEnvironment(bool value);
    // Host of the user-entered server.
    static std::string getHost();
    static void setHost(const std::string& value);
    // Port of the user-entered server, as the user typed it.
    static std::string getPort();
    static void setPort(const std::string& value);
};

}  // namespace ratemark
