// The system callback: PAPPL's standard server options, with safe defaults of the application's
// own, and what the application registers with the system before it runs.
#include "printer_app/system_setup.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "print/line_job.h"
#include "print/usable_cpus.h"
#include "printer_app/document_filters.h"
#include "printer_app/job_input.h"
#include "printer_app/spooled_raster.h"
#include "printer_app/state_file.h"

namespace bandjet::printer_app {
namespace {

// DNS-SD subtypes the printers are advertised under, as the comma-separated list papplSystemCreate
// takes.
constexpr const char* kSubtypes = "_print,_universal";
constexpr int kMaxStopGraceSeconds = 600;

// PAPPL's server-options words and the bits they set or clear.
struct ServerOptionWord {
    // ServerOptions drops the clear bits first and then adds the set bits, so an entry may use
    // either or both.
    const char* word;
    pappl_soptions_t set;
    pappl_soptions_t clear;
};
// Words apply from left to right, and "none" wipes what came before it: "none,web-log" leaves only
// the web log, "web-log,none" leaves nothing.
const ServerOptionWord kServerOptionWords[] = {
    {"none", 0, ~pappl_soptions_t{0}},
    {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST, 0},
    {"no-multi-queue", 0, PAPPL_SOPTIONS_MULTI_QUEUE},
    {"raw-socket", PAPPL_SOPTIONS_RAW_SOCKET, 0},
    {"usb-printer", PAPPL_SOPTIONS_USB_PRINTER, 0},
    {"no-web-interface", 0, PAPPL_SOPTIONS_WEB_INTERFACE},
    {"web-log", PAPPL_SOPTIONS_WEB_LOG, 0},
    {"web-network", PAPPL_SOPTIONS_WEB_NETWORK, 0},
    {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE, 0},
    {"web-security", PAPPL_SOPTIONS_WEB_SECURITY, 0},
    {"web-tls", PAPPL_SOPTIONS_WEB_TLS, 0},
    {"no-tls", PAPPL_SOPTIONS_NO_TLS, 0},
};

struct LogLevelName {
    const char* name;
    pappl_loglevel_t level;
};
const LogLevelName kLogLevels[] = {
    {"fatal", PAPPL_LOGLEVEL_FATAL}, {"error", PAPPL_LOGLEVEL_ERROR}, {"warn", PAPPL_LOGLEVEL_WARN},
    {"info", PAPPL_LOGLEVEL_INFO},   {"debug", PAPPL_LOGLEVEL_DEBUG},
};

// A view of the option list PAPPL passes in; it owns nothing. Get returns null for an option that
// was not given, which SetUpSystem uses to tell "absent" from a value.
struct Options {
    int count;
    cups_option_t* list;
    const char* Get(const char* name) const { return cupsGetOption(name, count, list); }
};

// An option given with an empty value counts as yes and an absent one as no. The comparison is
// case-sensitive, so "Yes" is not true.
bool IsTrue(const char* value) {
    return value != nullptr && (std::strcmp(value, "yes") == 0 || std::strcmp(value, "true") == 0 ||
                                std::strcmp(value, "on") == 0 || value[0] == '\0');
}

// Writes to stderr because most refusals come before there is a system to log to. It returns null
// so that a caller can report and leave SetUpSystem in one statement.
pappl_system_t* Refuse(const ServerSetup& setup, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", setup.baseName.c_str(), reason.c_str());
    return nullptr;
}

pappl_soptions_t ServerOptions(const char* words) {
    // The starting set when no words are given; "no-multi-queue" and "no-web-interface" exist to
    // take these two bits away.
    pappl_soptions_t options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
    for (const char* word = words; word != nullptr && *word != '\0';) {
        const char* end = std::strchr(word, ',');
        const size_t length = end != nullptr ? static_cast<size_t>(end - word) : std::strlen(word);
        for (const ServerOptionWord& entry : kServerOptionWords) {
            // A word ends at a comma and not at a null byte, hence the bounded comparison; the
            // equal length keeps "web" from matching "web-log". A word not in the table, or an
            // empty one between two commas, changes nothing.
            if (std::strlen(entry.word) == length && std::strncmp(word, entry.word, length) == 0) {
                options = (options & ~entry.clear) | entry.set;
            }
        }
        word = end != nullptr ? end + 1 : nullptr;
    }
    return options;
}

// Whether listening on the name reaches beyond this machine: "*" (every address) or any address
// the name resolves to that is not a loopback address.
bool ReachesNetwork(const char* name) {
    // "*" is not a host name to look up, so it is answered before the resolver is asked.
    if (std::strcmp(name, "*") == 0) return true;
    http_addrlist_t* addresses = httpAddrGetList(name, AF_UNSPEC, "0");
    bool network = false;
    for (http_addrlist_t* a = addresses; a != nullptr; a = a->next) {
        // One address off loopback is enough: a name that resolves to both loopback and a network
        // interface reaches the network.
        if (!httpAddrLocalhost(&a->addr)) network = true;
    }
    httpAddrFreeList(addresses);
    return network;
}

// Picks the path and makes at most its parent; PrepareSpool makes the folder itself. The ".d"
// ending keeps it apart from the ".state" file, which can lie in the same parent folder.
std::string DefaultSpoolFolder(const std::string& baseName) {
    const char* snap = std::getenv("SNAP_COMMON");
    const char* home = std::getenv("HOME");
    if (snap != nullptr) return std::string(snap) + "/" + baseName + ".d";
    if (getuid() == 0) {
        mkdir("/var/spool", 0755);
        return "/var/spool/" + baseName;
    }
    if (home != nullptr) {
        const std::string config = std::string(home) + "/.config";
        mkdir(config.c_str(), 0700);
        return config + "/" + baseName + ".d";
    }
    return std::string(papplGetTempDir()) + "/" + baseName + std::to_string(getuid()) + ".d";
}

// The spool folder holds every job's document: only the server's user may enter it.
std::string PrepareSpool(const std::string& folder) {
    // A folder left from an earlier run is the normal case, so EEXIST is no error; the checks
    // below decide whether what exists can be used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return folder + ": " + std::strerror(errno);
    struct stat info = {};
    // lstat does not follow links, so a symbolic link under this name is refused even when it
    // points to a folder.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return folder + " is not a folder";
    // 077 picks out the group's and others' bits: a folder with mode 0755 gives 055 and is changed
    // to 0700, one with 0700 gives 0 and is left alone.
    if (info.st_uid == geteuid() && (info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
        return folder + ": " + std::strerror(errno);
    }
    return {};
}

// Fills in two forms of the folder: fileFolderResolved with every link resolved, and fileFolder as
// the administrator wrote it, without trailing slashes. The policy is written before the last
// check, so a caller must not use it when an error comes back.
std::string ResolveFileFolder(const char* folder, DevicePolicy* policy) {
    char* real = realpath(folder, nullptr);
    if (real == nullptr) return std::string("file-device-folder ") + folder + ": " + std::strerror(errno);
    std::string* resolved = &policy->fileFolderResolved;
    *resolved = real;
    // realpath allocated the string with malloc; the policy has its own copy by now.
    std::free(real);
    // A relative name would depend on the working directory, so the resolved path stands in for
    // it. An absolute "/srv/out//" becomes "/srv/out" in the loop below, which stops at one
    // character so that "/" survives.
    policy->fileFolder = folder[0] == '/' ? folder : *resolved;
    while (policy->fileFolder.size() > 1 && policy->fileFolder.back() == '/') policy->fileFolder.pop_back();
    struct stat info = {};
    // realpath also succeeds on a plain file, so the type needs a check of its own.
    if (stat(resolved->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return std::string("file-device-folder ") + folder + " is not a folder";
    }
    return {};
}

// Document formats the application converts itself, each into one PAPPL handles: PWG raster
// spooled under its own name and printed from the file, PDF and PostScript through Ghostscript
// where it is installed, and PNG and JPEG through the project's readers; with them the typing of
// documents sent without a format and the timer that keeps jobs in order.
void AddConvertedFormats(pappl_system_t* system) {
    // The source names are the ones SpoolRasterDocument writes into requests; PAPPL finds the
    // filter by them, so both sides use the same constants. One filter serves both because libcups
    // tells the two raster kinds apart when it opens the file.
    papplSystemAddMIMEFilter(system, kSpooledRasterFormat, "application/vnd.bandjet", PrintSpooledRaster, nullptr);
    papplSystemAddMIMEFilter(system, kSpooledAppleRasterFormat, "application/vnd.bandjet", PrintSpooledRaster, nullptr);
    AddDocumentFilters(system);
    AddJobInput(system);
}

}  // namespace

// The user is tested before SNAP_COMMON, so anyone but root gets the temporary folder even inside
// a snap. The stop thread connects to this path to wake the server and ServerTick changes its
// group, so it has to be the one the server listens on.
std::string ServerSocketPath(const std::string& baseName) {
    if (getuid() != 0) return std::string(papplGetTempDir()) + "/" + baseName + std::to_string(getuid()) + ".sock";
    if (const char* snap = std::getenv("SNAP_COMMON")) return std::string(snap) + "/" + baseName + ".sock";
    return "/run/" + baseName + ".sock";
}

// Options are read and checked before papplSystemCreate, so a refusal up to there has no system to
// undo; after it, a failure must delete the system first. PAPPL's callbacks and the detached stop
// thread keep pointers into the ServerSetup behind data, so it has to outlive the server.
pappl_system_t* SetUpSystem(int optionCount, cups_option_t* optionList, void* data) {
    auto& setup = *static_cast<ServerSetup*>(data);
    const Options options{optionCount, optionList};
    // Every file the server makes (state, spool, log, device files) is private unless made so.
    umask(077);

    pappl_loglevel_t logLevel = PAPPL_LOGLEVEL_WARN;
    if (const char* name = options.Get("log-level")) {
        for (const LogLevelName& entry : kLogLevels) {
            // A name that is not in the table leaves the level at warn.
            if (std::strcmp(entry.name, name) == 0) logLevel = entry.level;
        }
    }
    // 0 leaves the choice of port to PAPPL.
    int port = 0;
    if (const char* value = options.Get("server-port")) {
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old value would
        // look like a bad port.
        errno = 0;
        const long number = std::strtol(value, &end, 10);
        if (errno != 0 || *end != '\0' || number < 0 || number > 65535) {
            return Refuse(setup, "bad server-port value");
        }
        port = static_cast<int>(number);
    }

    // Off loopback, every page and operation that changes the server needs a login: PAPPL asks
    // for one whenever an authentication service is named, and then refuses it without TLS.
    const bool privateServer = options.Get("private-server") != nullptr;
    const char* listen = options.Get("listen-hostname");
    // Without the option the server listens on this machine only, and the login check below lets
    // it through.
    if (listen == nullptr) listen = "localhost";
    const char* authService = options.Get("auth-service");
    // A private server adds no network listeners, so it is tested first and its name is not looked
    // up. A network name passes only with an authentication service or with the explicit option
    // that accepts going without one.
    if (!privateServer && ReachesNetwork(listen) && authService == nullptr &&
        !IsTrue(options.Get(kInsecureRemoteAdminOption))) {
        return Refuse(setup, std::string("listen-hostname=") + listen +
                                 " reaches the network: name an authentication service (-o auth-service=NAME, a PAM "
                                 "service) so that changes need a login, or accept that anyone who can reach the "
                                 "machine may change the server with -o " + kInsecureRemoteAdminOption + "=yes");
    }

    if (const char* folder = options.Get(kFileDeviceFolderOption)) {
        // The device policy has to be complete before the state is loaded further down, since
        // loading makes the saved printers again.
        const std::string error = ResolveFileFolder(folder, &setup.devicePolicy);
        if (!error.empty()) return Refuse(setup, error);
    }
    if (const char* folder = options.Get(kColourProfileFolderOption)) {
        // Profiles found and skipped are kept in setup.profiles and logged later, once there is a
        // system to log to.
        const std::string error = OpenProfileFolder(&setup.profiles, folder);
        if (!error.empty()) return Refuse(setup, error);
    }
    RegisterProfileFolder(&setup.profiles);
    setup.run.socketPath = ServerSocketPath(setup.baseName);
    if (const char* group = options.Get(kSocketGroupOption)) {
        const struct group* entry = getgrnam(group);
        if (entry == nullptr) return Refuse(setup, std::string("socket-group ") + group + ": no such group");
        // getgrnam returns storage that its next call may overwrite, so the ID is copied at once.
        // ServerTick applies the group and mode on its first run; without this option the group
        // stays -1 and the socket is left as it was made.
        setup.run.socketGroup = entry->gr_gid;
        setup.run.socketMode = 0770;
    }
    if (const char* value = options.Get(kStopGraceOption)) {
        char* end = nullptr;
        const long seconds = std::strtol(value, &end, 10);
        // No errno check is needed here: on overflow strtol returns the largest or smallest long,
        // and both fall outside 0 to 600.
        if (*end != '\0' || seconds < 0 || seconds > kMaxStopGraceSeconds) {
            return Refuse(setup, std::string(kStopGraceOption) + ": 0 to " + std::to_string(kMaxStopGraceSeconds));
        }
        // Counted from the stop request: with 30 here and the default cancelSeconds of 3, jobs are
        // cancelled after 30 s and the process ends after 33 s at the latest.
        setup.run.graceSeconds = static_cast<int>(seconds);
    }

    setup.jobThreads = print::UsableCpus();
    if (const char* value = options.Get(kJobThreadsOption)) {
        char* end = nullptr;
        const long threads = std::strtol(value, &end, 10);
        // end == value catches a value with no digits, for which strtol returns 0 without an
        // error.
        if (end == value || *end != '\0' || threads < 1 || threads > print::kMaxJobThreads) {
            return Refuse(setup, std::string(kJobThreadsOption) + ": 1 to " + std::to_string(print::kMaxJobThreads));
        }
        setup.jobThreads = static_cast<int>(threads);
    }

    const char* spoolOption = options.Get("spool-directory");
    const std::string spool = spoolOption != nullptr ? spoolOption : DefaultSpoolFolder(setup.baseName);
    if (const std::string error = PrepareSpool(spool); !error.empty()) return Refuse(setup, error);

    setup.statePath = DefaultStatePath(setup.baseName);
    // Empty only when SNAP_COMMON is set but is not a folder.
    if (setup.statePath.empty()) return Refuse(setup, "no folder for the state file");

    pappl_system_t* system =
        papplSystemCreate(ServerOptions(options.Get("server-options")), setup.baseName.c_str(), port, kSubtypes,
                          spool.c_str(), options.Get("log-file"), logLevel, authService, /*tls_only=*/false);
    if (system == nullptr) return nullptr;
    if (const char* group = options.Get("admin-group")) papplSystemSetAdminGroup(system, group);
    // The folder was read before the system and its log existed, so what came of it is reported
    // here.
    if (!setup.profiles.folder.empty()) {
        // PAPPL's log formats know no size_t.
        papplLog(system, PAPPL_LOGLEVEL_INFO, "%d output profile(s) offered from %s.",
                 static_cast<int>(setup.profiles.names.size()), setup.profiles.folder.c_str());
    }
    for (const std::string& skipped : setup.profiles.skipped) {
        papplLog(system, PAPPL_LOGLEVEL_WARN, "Output profile %s: not offered.", skipped.c_str());
    }
    if (const char* host = options.Get("server-hostname")) papplSystemSetHostName(system, host);
    // A private server skips the listeners altogether and is reached through its local socket.
    if (!privateServer && !papplSystemAddListeners(system, listen)) {
        papplSystemDelete(system);
        return Refuse(setup, std::string("cannot listen on ") + listen);
    }

    // The drivers before the state, which names them; the device policy is in place already,
    // so a saved printer whose device is no longer allowed is not made again.
    papplSystemSetPrinterDrivers(system, setup.driverCount, setup.drivers, nullptr, nullptr, setup.driverCallback,
                                 &setup);
    AddConvertedFormats(system);
    // Done before the save callback is set and the stop thread starts, so it cannot delete a file
    // that a save of this server is still writing.
    RemoveUnfinishedSaves(setup.statePath);
    // The result is not checked: on a first start there is no state file, and the server begins
    // without printers.
    papplSystemLoadState(system, setup.statePath.c_str());
    setup.state.path = setup.statePath;
    setup.run.state = &setup.state;
    // Set after the load, so no save made through it can replace the state file before it has been
    // read. The saver's path must be in place by now, because SaveNow builds its file names from
    // it.
    papplSystemSetSaveCallback(system, SaveStateWhole, &setup.state);

    setup.run.system = system;
    // The stop thread reads system, state, socketPath and graceSeconds without a lock, so all of
    // them are set before it starts. Starting it also blocks SIGTERM and SIGINT here, and threads
    // created later inherit that, which leaves the signals to the stop thread.
    if (!StartStopThread(setup.run) || !papplSystemAddTimerCallback(system, 0, 1, ServerTick, &setup.run)) {
        papplSystemDelete(system);
        return Refuse(setup, "cannot start the server's stop thread");
    }
    // Reached only when every step has succeeded; each refusal above returns before it.
    setup.serverStarted = true;
    return system;
}

}  // namespace bandjet::printer_app
