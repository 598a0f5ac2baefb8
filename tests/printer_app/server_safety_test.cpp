// bandjet-printer-app as a server facing clients it cannot trust: where it listens and who may
// change it, which devices a printer may write to, what its files let others see, requests meant
// to end it, many jobs at once, and how quickly and cleanly it stops.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.h"
#include "decode/stream_decoder.h"
#include "print/print_mode.h"
#include "socket_printer.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BANDJET_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BANDJET_TEST_SANITIZED 1
#endif
#endif
#ifndef BANDJET_TEST_SANITIZED
#define BANDJET_TEST_SANITIZED 0
#endif

namespace bandjet::printer_app_test {
namespace {

using Clock = std::chrono::steady_clock;

// Two A4 pages of 8-bit sRGB PWG raster at 300 dpi (and at 600 dpi, more than socket buffers
// hold) and a small PNG, made once by Ghostscript.
struct Documents {
    std::string raster;
    std::string png;
    std::string raster600;
    std::string appleRaster;  // the two pages as 8-bit sRGB Apple raster
    std::string error;
};

const Documents& SuiteDocuments() {
    static const Documents documents = [] {
        const std::string& folder = DocumentFolder();
        Documents made{folder + "/two-pages.pwg", folder + "/page-40dpi.png", folder + "/two-pages-600.pwg",
                       folder + "/two-pages.urf", {}};
        const std::vector<std::pair<std::string, std::vector<std::string>>> recipes = {
            {made.raster, {"-sDEVICE=pwgraster", "-r300", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}},
            {made.png, {"-sDEVICE=png16m", "-r40", "-dFirstPage=1", "-dLastPage=1"}},
            {made.raster600, {"-sDEVICE=pwgraster", "-r600", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}},
            {made.appleRaster, {"-sDEVICE=urf", "-r300", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}},
        };
        for (const auto& [output, arguments] : recipes) made.error += MakeWithGhostscript(arguments, output);
        return made;
    }();
    return documents;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

mode_t ModeOf(const std::string& path) {
    struct stat info = {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The names "printers" lists.
std::vector<std::string> Printers(const AppServer& server) {
    const RunResult listed = server.Command({"printers"});
    std::vector<std::string> names;
    std::istringstream lines(listed.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
}

bool HasPrinter(const AppServer& server, const std::string& name) {
    for (const std::string& listed : Printers(server)) {
        if (listed == name) return true;
    }
    return false;
}

// An IPP request as the bytes of an HTTP POST to the resource.
std::string IppPost(ipp_t* request, const std::string& host, const std::string& resource,
                    const std::string& document = {}) {
    std::string body;
    ippWriteIO(&body, [](void* context, ipp_uchar_t* data, size_t size) -> ssize_t {
        static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
        return static_cast<ssize_t>(size);
    }, 1, nullptr, request);
    ippDelete(request);
    body += document;
    return "POST " + resource + " HTTP/1.0\r\nHost: " + host + "\r\nContent-Type: application/ipp\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

ipp_t* NewRequest(ipp_op_t operation, const std::string& uri) {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, operation == IPP_OP_CREATE_PRINTER ||
                 operation == IPP_OP_GET_SYSTEM_ATTRIBUTES ? "system-uri" : "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "remote");
    return request;
}

ipp_t* CreatePrinterRequest(const std::string& uri, const std::string& name, const std::string& device) {
    ipp_t* request = NewRequest(IPP_OP_CREATE_PRINTER, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "printer-service-type", nullptr, "print");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "smi55357-device-uri", nullptr, device.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "smi55357-driver", nullptr, "bandjet_cmyk");
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, name.c_str());
    return request;
}

ipp_t* DeletePrinterRequest(const std::string& uri, int printerId) {
    ipp_t* request = NewRequest(IPP_OP_DELETE_PRINTER, uri);
    ippDeleteAttribute(request, ippFindAttribute(request, "printer-uri", IPP_TAG_URI));
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, uri.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "printer-id", printerId);
    return request;
}

// The IPP status of an HTTP response carrying an IPP message, or -1.
int IppStatus(const std::string& response) {
    const size_t body = response.find("\r\n\r\n");
    if (HttpStatus(response) != 200 || body == std::string::npos || response.size() < body + 8) return -1;
    return (static_cast<unsigned char>(response[body + 6]) << 8) | static_cast<unsigned char>(response[body + 7]);
}

// The job-id of a Print-Job response, or -1.
int JobIdOf(const std::string& response) {
    const size_t body = response.find("\r\n\r\n");
    if (IppStatus(response) != IPP_STATUS_OK) return -1;
    struct Reader {
        const std::string& text;
        size_t at;
    } reader{response, body + 4};
    ipp_t* message = ippNew();
    ippReadIO(&reader, [](void* context, ipp_uchar_t* data, size_t size) -> ssize_t {
        auto* from = static_cast<Reader*>(context);
        const size_t taken = std::min(size, from->text.size() - from->at);
        std::memcpy(data, from->text.data() + from->at, taken);
        from->at += taken;
        return static_cast<ssize_t>(taken);
    }, 1, nullptr, message);
    const int id = ippGetInteger(ippFindAttribute(message, "job-id", IPP_TAG_INTEGER), 0);
    ippDelete(message);
    return id > 0 ? id : -1;
}

std::string UrlEncode(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') {
            out += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        }
    }
    return out;
}

// The web form's session token from a page, or "".
std::string SessionToken(const std::string& page) {
    const std::string marker = "name=\"session\" value=\"";
    const size_t at = page.find(marker);
    if (at == std::string::npos) return {};
    const size_t start = at + marker.size();
    return page.substr(start, page.find('"', start) - start);
}

// The add-printer form posted as a browser would, with the session token of the page.
std::string AddPrinterByForm(const std::string& netns, const std::string& address, int port,
                             const std::string& name, const std::string& device) {
    const std::string host = "Host: localhost:" + std::to_string(port) + "\r\nConnection: close\r\n";
    const std::string page = HttpExchange(netns, address, port, "GET /addprinter HTTP/1.0\r\n" + host + "\r\n");
    const std::string form = "session=" + UrlEncode(SessionToken(page)) + "&printer_name=" + UrlEncode(name) +
                             "&device_uri=" + UrlEncode(device + "|") + "&driver_name=bandjet_cmyk";
    return HttpExchange(netns, address, port,
                        "POST /addprinter HTTP/1.0\r\n" + host + "Content-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form);
}

// A stream of the bandjet_cmyk driver's default mode, for colour pages at normal quality.
constexpr int32_t kDefaultMode = 74;

decode::DecodeResult DecodeBytes(const std::vector<uint8_t>& bytes) {
    print::PrintMode mode;
    print::DescribeMode(kDefaultMode, &mode);
    decode::DecodeOptions options;
    options.colorMode = mode.colorMode;
    options.bitsPerPixel = mode.streamBitsPerPixel;
    return decode::DecodeStream(bytes.data(), bytes.size(), options);
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SuiteDocuments().error, ""); }

    void TearDown() override {
        for (AppServer* server : servers) EndTestServer(*server, HasFailure());
    }

    // A server the fixture stops at the end of the test.
    AppServer& NewServer() {
        servers.push_back(new AppServer);
        return *servers.back();
    }

    void Start(AppServer& server) { ASSERT_EQ(server.Start(), ""); }

    // The namespaces, or a skip when this run cannot make them.
    bool MakeNetwork() {
        const std::string error = network.Create();
        if (!error.empty()) {
            std::printf("[ skipped  ] remote-address cases: %s\n", error.c_str());
            return false;
        }
        return true;
    }

    ~ServerTest() override {
        for (AppServer* server : servers) delete server;
    }

    NetworkPair network;
    std::vector<AppServer*> servers;
};

// Without listen-hostname the server is reachable on loopback only; a network address needs an
// authentication service or the option named for the risk.
TEST_F(ServerTest, ListensOnLoopbackAndRefusesAnOpenNetworkAddress) {
    if (!MakeNetwork()) GTEST_SKIP() << "no network namespaces";
    AppServer& quiet = NewServer();
    quiet.netns = network.server;
    quiet.listenHostname = "";
    Start(quiet);
    const int remote = ConnectIn(network.client, network.serverAddress, quiet.port);
    EXPECT_LT(remote, 0) << "the default server answers on the network";
    if (remote >= 0) close(remote);
    std::printf("[ listen   ] default: loopback answers, %s:%d %s\n", network.serverAddress.c_str(), quiet.port,
                remote < 0 ? "refuses" : "answers");

    struct Case {
        const char* listen;
        std::vector<std::string> options;
        bool starts;
    };
    const std::vector<Case> cases = {
        {"169.254.77.1", {}, false},
        {"*", {}, false},
        {"*", {"insecure-remote-admin=yes"}, true},
        {"*", {"auth-service=bandjet-test"}, true},
        {"127.0.0.1", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listen);
        AppServer& server = NewServer();
        server.netns = network.server;
        server.listenHostname = c.listen;
        server.extraOptions = c.options;
        ASSERT_EQ(server.Prepare(), "");
        server.port = 20000 + static_cast<int>(getpid() % 20000);
        // A server that starts runs until the timeout; one that refuses exits at once.
        const auto start = Clock::now();
        const RunResult run = RunProgram(server.ServerArguments(), server.environment, 3, network.server);
        const bool ran = run.status == -1;
        EXPECT_EQ(ran, c.starts) << run.output;
        if (!c.starts) {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.output.find("insecure-remote-admin"), std::string::npos) << run.output;
            std::printf("[ listen   ] %s without a login: exit %d after %.2f s\n", c.listen, run.status, SecondsSince(start));
        }
        std::filesystem::remove_all(server.folder);
    }
}

// On a network address with an authentication service, a remote client reads but changes nothing:
// PAPPL asks it for a login, over TLS only; the server's own user changes it through its socket.
TEST_F(ServerTest, RemoteClientsChangeNothingWithoutALogin) {
    if (!MakeNetwork()) GTEST_SKIP() << "no network namespaces";
    AppServer& server = NewServer();
    server.netns = network.server;
    server.listenHostname = "*";
    server.extraOptions = {"auth-service=bandjet-test"};
    server.viaSocket = true;
    Start(server);
    const std::string device = server.folder + "/kept.prn";
    WriteText(device, "");
    ASSERT_EQ(server.AddPrinter("kept", "bandjet_cmyk", device), "");

    const std::string& address = network.serverAddress;
    const int port = server.port;
    const std::string systemUri = "ipp://" + address + ":" + std::to_string(port) + "/ipp/system";
    const std::string printerUri = "ipp://" + address + ":" + std::to_string(port) + "/ipp/print/kept";
    const std::string host = address + ":" + std::to_string(port);
    const std::string get = " HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";

    const std::string home = HttpExchange(network.client, address, port, "GET /" + get);
    EXPECT_EQ(HttpStatus(home), 200) << "the status page is for everyone";
    const std::string attributes =
        HttpExchange(network.client, address, port, IppPost(NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, printerUri), host, "/ipp/print/kept"));
    EXPECT_EQ(IppStatus(attributes), IPP_STATUS_OK);

    struct Change {
        const char* name;
        std::string request;
    };
    const std::string outside = server.folder + "/remote.prn";
    WriteText(outside, "");
    const std::vector<Change> changes = {
        {"GET /addprinter", "GET /addprinter" + get},
        {"GET /kept/delete", "GET /kept/delete" + get},
        {"POST /kept/delete", "POST /kept/delete HTTP/1.0\r\nHost: " + host +
                                  "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\n\r\n"},
        {"Create-Printer", IppPost(CreatePrinterRequest(systemUri, "remote", "file://" + outside), host, "/ipp/system")},
        {"Delete-Printer", IppPost(DeletePrinterRequest(systemUri, 1), host, "/ipp/system")},
        {"Pause-Printer", IppPost(NewRequest(IPP_OP_PAUSE_PRINTER, printerUri), host, "/ipp/print/kept")},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const std::string response = HttpExchange(network.client, address, port, change.request);
        const int status = HttpStatus(response);
        // A page that changes the server is moved to https, where the login is asked.
        const bool toTls = status == 301 && response.find("Location: https://") != std::string::npos;
        const int ippStatus = IppStatus(response);
        EXPECT_TRUE(status == 401 || status == 403 || status == 426 || toTls ||
                    ippStatus == IPP_STATUS_ERROR_FORBIDDEN || ippStatus == IPP_STATUS_ERROR_NOT_AUTHORIZED)
            << response.substr(0, 300);
        std::printf("[ remote   ] %s: HTTP %d, IPP status %04x\n", change.name, status, ippStatus < 0 ? 0 : ippStatus);
    }
    const std::string formAdd = AddPrinterByForm(network.client, address, port, "formed", "file://" + outside);
    EXPECT_NE(HttpStatus(formAdd), 302) << "the form added a printer";
    EXPECT_TRUE(HasPrinter(server, "kept"));
    EXPECT_FALSE(HasPrinter(server, "remote"));
    EXPECT_FALSE(HasPrinter(server, "formed"));

    // On loopback too the service asks for a login before a change.
    const std::string local = HttpExchange(server.netns, "127.0.0.1", port,
                                           IppPost(CreatePrinterRequest("ipp://localhost:" + std::to_string(port) + "/ipp/system",
                                                                        "local", "file://" + outside), "localhost", "/ipp/system"));
    EXPECT_EQ(HttpStatus(local), 401) << local.substr(0, 300);
    EXPECT_FALSE(HasPrinter(server, "local"));
}

// The default server's web form, from the network: before, anyone could add a printer with it.
TEST_F(ServerTest, DefaultServerKeepsTheNetworkOut) {
    if (!MakeNetwork()) GTEST_SKIP() << "no network namespaces";
    AppServer& server = NewServer();
    server.netns = network.server;
    server.listenHostname = "";
    server.viaSocket = true;
    Start(server);
    const int remote = ConnectIn(network.client, network.serverAddress, server.port);
    EXPECT_LT(remote, 0) << "the network reaches the server";
    if (remote >= 0) close(remote);
    const std::string formAdd = AddPrinterByForm(network.client, network.serverAddress, server.port, "intruder",
                                                 "file://" + server.folder + "/intruder.prn");
    EXPECT_EQ(formAdd, "") << "the network reached the server";
    ASSERT_TRUE(server.Running());
    EXPECT_FALSE(HasPrinter(server, "intruder"));
}

// The socket, the state file and the spool folder are the server's user's alone (the socket
// also the group the administrator names).
TEST_F(ServerTest, SocketStateAndSpoolArePrivate) {
    AppServer& server = NewServer();
    server.viaSocket = true;
    Start(server);
    const std::string device = server.folder + "/private.prn";
    WriteText(device, "");
    ASSERT_EQ(server.AddPrinter("private", "bandjet_cmyk", device), "");
    const std::string state = server.folder + "/bandjet-printer-app.state";
    const std::string socketPath = server.folder + "/bandjet-printer-app.sock";
    const auto start = Clock::now();
    while (ModeOf(state) == 0 && SecondsSince(start) < 10) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ModeOf(socketPath), 0700u);
    EXPECT_EQ(ModeOf(state), 0600u);
    EXPECT_EQ(ModeOf(server.folder + "/spool"), 0700u);
    EXPECT_EQ(ModeOf(server.folder + "/server.log"), 0600u);
    std::printf("[ modes    ] socket %o, state %o, spool %o\n", ModeOf(socketPath), ModeOf(state),
                ModeOf(server.folder + "/spool"));

    const struct group* group = getgrnam("daemon");
    if (group == nullptr) return;
    AppServer& grouped = NewServer();
    grouped.viaSocket = true;
    grouped.extraOptions = {"socket-group=daemon"};
    Start(grouped);
    const std::string groupedSocket = grouped.folder + "/bandjet-printer-app.sock";
    const auto wait = Clock::now();
    while (ModeOf(groupedSocket) != 0770 && SecondsSince(wait) < 5) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    struct stat info = {};
    ASSERT_EQ(lstat(groupedSocket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0770u);
    EXPECT_EQ(info.st_gid, group->gr_gid);
}

// file:// devices: off without file-device-folder; with it, only files and folders inside the
// folder, reached without ".." and without following a link.
TEST_F(ServerTest, FileDevicesStayInsideTheNamedFolder) {
    AppServer& off = NewServer();
    off.fileDeviceFolder = "";
    off.viaSocket = true;
    Start(off);
    WriteText(off.folder + "/any.prn", "");
    EXPECT_NE(off.AddPrinter("any", "bandjet_cmyk", off.folder + "/any.prn"), "");
    EXPECT_FALSE(HasPrinter(off, "any"));

    AppServer& server = NewServer();
    server.viaSocket = true;
    ASSERT_EQ(server.Prepare(), "");
    const std::string folder = server.folder + "/devices";
    const std::string outside = server.folder + "/outside";
    std::filesystem::create_directories(folder + "/sub");
    std::filesystem::create_directories(outside);
    WriteText(folder + "/inside.prn", "");
    WriteText(outside + "/target.prn", "");
    std::filesystem::create_symlink(outside + "/target.prn", folder + "/link.prn");
    std::filesystem::create_symlink(outside, folder + "/linked");
    server.fileDeviceFolder = folder;
    Start(server);

    struct Case {
        const char* name;
        std::string path;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"inside", folder + "/inside.prn", true},
        {"subfolder", folder + "/sub", true},
        {"dotdot", folder + "/../outside/target.prn", false},
        {"outside", outside + "/target.prn", false},
        {"link", folder + "/link.prn", false},
        {"linked-folder", folder + "/linked/target.prn", false},
        {"system-file", "/etc/hostname", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = server.AddPrinter(c.name, "bandjet_cmyk", c.path);
        EXPECT_EQ(error.empty(), c.allowed) << error;
        EXPECT_EQ(HasPrinter(server, c.name), c.allowed);
    }

    // A file that does not exist yet, through the add-printer page: the first job makes it.
    const std::string fresh = folder + "/fresh.prn";
    const std::string formAdd = AddPrinterByForm({}, "127.0.0.1", server.port, "fresh", "file://" + fresh);
    EXPECT_EQ(HttpStatus(formAdd), 302) << formAdd.substr(0, 400);
    std::string error;
    const int freshJob = server.Submit("fresh", SuiteDocuments().png, {}, &error);
    ASSERT_GT(freshJob, 0) << error;
    EXPECT_EQ(server.WaitForJob("fresh", freshJob), "completed");
    EXPECT_FALSE(DecodeBytes(ReadFileBytes(fresh)).error);
    EXPECT_EQ(ModeOf(fresh), 0600u);

    // A folder device: every job its own file, even under the same name.
    for (int i = 0; i < 2; ++i) {
        const int job = server.Submit("subfolder", SuiteDocuments().png, {}, &error);
        ASSERT_GT(job, 0) << error;
        EXPECT_EQ(server.WaitForJob("subfolder", job), "completed");
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/sub")) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files) {
        const decode::DecodeResult decoded = DecodeBytes(ReadFileBytes(file));
        EXPECT_FALSE(decoded.error) << file;
        EXPECT_EQ(decoded.pages.size(), 1u) << file;
    }

    // A link swapped in for the folder after the printer was made leads nowhere.
    std::filesystem::remove_all(folder + "/sub");
    std::filesystem::create_symlink(outside, folder + "/sub");
    const int swapped = server.Submit("subfolder", SuiteDocuments().png, {}, &error);
    ASSERT_GT(swapped, 0) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_NE(server.JobState("subfolder", swapped), "completed");
    size_t outsideFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(outside)) outsideFiles += entry.path().filename() != "target.prn";
    EXPECT_EQ(outsideFiles, 0u);
    EXPECT_EQ(ReadFileBytes(outside + "/target.prn").size(), 0u);
    server.Command({"cancel", "-d", "subfolder", "-a"});
}

// Collections nested thousands deep overflowed a thread's stack in libcups's parser and ended
// the server; now the request is refused before it is built, and the server answers after.
TEST_F(ServerTest, DeeplyNestedRequestsAreRefusedAndTheServerAnswers) {
    AppServer& server = NewServer();
    Start(server);
    const std::string uri = "ipp://localhost:" + std::to_string(server.port) + "/ipp/print";
    for (const int depth : {3, 8000, 20000}) {
        SCOPED_TRACE(depth);
        // media-col holding media-col, depth levels deep, in a Get-Printer-Attributes request.
        ipp_t* request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, uri);
        std::string message;
        ippWriteIO(&message, [](void* context, ipp_uchar_t* data, size_t size) -> ssize_t {
            static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
            return static_cast<ssize_t>(size);
        }, 1, nullptr, request);
        ippDelete(request);
        message.pop_back();  // the end-of-attributes tag
        const auto value = [](uint8_t tag, const std::string& name, const std::string& text) {
            std::string out(1, static_cast<char>(tag));
            out += static_cast<char>(name.size() >> 8);
            out += static_cast<char>(name.size() & 0xff);
            out += name;
            out += static_cast<char>(text.size() >> 8);
            out += static_cast<char>(text.size() & 0xff);
            return out + text;
        };
        message += value(0x34, "media-col", "");
        for (int level = 1; level < depth; ++level) message += value(0x4a, "", "media-col") + value(0x34, "", "");
        for (int level = 0; level < depth; ++level) message += value(0x37, "", "");
        message += '\x03';
        const auto start = Clock::now();
        const std::string response = HttpExchange({}, "127.0.0.1", server.port,
                                                  "POST /ipp/print HTTP/1.0\r\nHost: localhost\r\nContent-Type: application/ipp\r\n"
                                                  "Content-Length: " + std::to_string(message.size()) + "\r\nConnection: close\r\n\r\n" + message);
        const int status = HttpStatus(response);
        const double seconds = SecondsSince(start);
        EXPECT_EQ(status, depth <= 16 ? 200 : 400);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const bool running = server.Running();
        std::printf("[ nesting  ] depth %d (%zu bytes): HTTP %d in %.3f s, the server %s\n", depth, message.size(),
                    status, seconds, running ? "answers after" : "died");
        ASSERT_TRUE(running) << "the server died";
        EXPECT_EQ(HttpStatus(HttpGet(server.port, "/")), 200);
    }
}

// The system's pages, and each printer's, with a DNS-SD daemon nowhere (the test's system bus
// is served by nobody): every page answers, the add-printer page says network discovery is
// unavailable, and the server answers IPP afterwards. The add-printer page also looks for SNMP
// printers by broadcast, so the server runs in a namespace of the test's own.
TEST_F(ServerTest, EveryWebPageAnswersWithoutADnssdDaemon) {
    if (!MakeNetwork()) GTEST_SKIP() << "no network namespaces";
    AppServer& server = NewServer();
    server.netns = network.server;
    server.viaSocket = true;
    server.extraOptions = {"server-options=web-log,web-network,web-security,web-tls"};
    Start(server);
    const std::string device = server.folder + "/web.prn";
    WriteText(device, "");
    ASSERT_EQ(server.AddPrinter("web", "bandjet_cmyk", device), "");
    const std::vector<std::string> pages = {
        "/", "/addprinter", "/config", "/network", "/security", "/logs", "/logfile.txt", "/tls-install-crt",
        "/tls-new-crt", "/tls-new-csr", "/style.css", "/favicon.png", "/web/", "/web/config", "/web/jobs",
        "/web/media", "/web/printing", "/web/supplies", "/web/delete", "/web/cancelall",
    };
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        const auto start = Clock::now();
        const std::string response = HttpExchange(server.netns, "127.0.0.1", server.port,
                                                  "GET " + page + " HTTP/1.0\r\nHost: localhost:" +
                                                      std::to_string(server.port) + "\r\n\r\n");
        const int status = HttpStatus(response);
        EXPECT_GT(status, 0) << "no answer";
        EXPECT_LT(status, 500);
        if (page == "/addprinter") {
            EXPECT_NE(response.find("Network discovery is unavailable"), std::string::npos);
        }
        ASSERT_TRUE(server.Running()) << "the server ended";
        std::printf("[ web      ] %-16s HTTP %d in %.2f s\n", page.c_str(), status, SecondsSince(start));
    }
    const std::string attributes = HttpExchange(
        server.netns, "127.0.0.1", server.port,
        IppPost(NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, server.PrinterUri("web")), "localhost", "/ipp/print/web"));
    EXPECT_EQ(IppStatus(attributes), IPP_STATUS_OK);

    const RunResult devices = RunProgram({BANDJET_PRINTER_APP, "devices"}, server.environment, 60, network.server);
    EXPECT_EQ(devices.status, 0) << devices.output;
    EXPECT_NE(devices.output.find("Network discovery is unavailable"), std::string::npos) << devices.output;
}

// The exit status of the process, waiting at most the given seconds without waking the server,
// or -2 when it is still running (it is then left to the fixture).
int WaitForExit(AppServer& server, double seconds) {
    const auto start = Clock::now();
    int status = 0;
    while (SecondsSince(start) < seconds) {
        if (waitpid(server.pid, &status, WNOHANG) == server.pid) {
            server.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -2;
}

// A stop request ends the server within a couple of seconds (PAPPL's loop used to sleep up to
// 30 s before it looked), and the socket file goes with it.
TEST_F(ServerTest, StopsPromptlyAndRemovesItsSocket) {
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "shutdown");
        AppServer& server = NewServer();
        server.viaSocket = true;
        Start(server);
        const std::string socketPath = server.folder + "/bandjet-printer-app.sock";
        ASSERT_NE(ModeOf(socketPath), 0u);
        const auto start = Clock::now();
        if (bySignal) {
            kill(server.pid, SIGTERM);
        } else {
            EXPECT_EQ(server.Command({"shutdown"}).status, 0);
        }
        const int status = WaitForExit(server, 10);
        const double seconds = SecondsSince(start);
        EXPECT_EQ(status, 0);
        EXPECT_LT(seconds, 5.0);
        EXPECT_EQ(ModeOf(socketPath), 0u) << "the socket file is left behind";
        std::printf("[ stop     ] %s: exit %d after %.2f s, socket %s\n", bySignal ? "SIGTERM" : "shutdown", status,
                    seconds, ModeOf(socketPath) == 0 ? "removed" : "left");
    }
}

// The state file is whole: every printer's block closed, the last line ended.
bool StateIsWhole(const std::string& text) {
    size_t opened = 0, closed = 0;
    for (size_t at = text.find("<Printer "); at != std::string::npos; at = text.find("<Printer ", at + 1)) ++opened;
    for (size_t at = text.find("</Printer>"); at != std::string::npos; at = text.find("</Printer>", at + 1)) ++closed;
    return !text.empty() && text.back() == '\n' && opened == closed && text.find("NextPrinterID") != std::string::npos;
}

// A job stuck on a printer that stopped reading does not keep SIGTERM from ending the server:
// after the grace period the job is cancelled and then the process ends.
TEST_F(ServerTest, SigtermEndsTheServerWhileAJobIsStuck) {
    // A printer that takes the connection and never reads: once the socket buffers are full
    // the job waits inside a page.
    SocketPrinter printer;
    printer.PauseAt(0);
    ASSERT_TRUE(printer.Bind(4096));
    ASSERT_TRUE(printer.Listen());
    const std::string device = printer.Uri();

    AppServer& server = NewServer();
    server.viaSocket = true;
    server.extraOptions = {"stop-grace-seconds=1"};
    Start(server);
    const RunResult added = server.Command({"add", "-d", "stuck", "-m", "bandjet_cmyk", "-v", device});
    ASSERT_EQ(added.status, 0) << added.output;
    std::string error;
    const int job = server.Submit("stuck", SuiteDocuments().raster600, {}, &error);
    ASSERT_GT(job, 0) << error;
    const auto processing = Clock::now();
    while (server.JobState("stuck", job) != "processing" && SecondsSince(processing) < 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(server.JobState("stuck", job), "processing") << "the job is not held up by its device";
    const std::string state = server.folder + "/bandjet-printer-app.state";

    const auto start = Clock::now();
    kill(server.pid, SIGTERM);
    const int status = WaitForExit(server, 20);
    const double seconds = SecondsSince(start);
    printer.Stop();
    EXPECT_NE(status, -2) << "SIGTERM did not end the server";
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(ModeOf(server.folder + "/bandjet-printer-app.sock"), 0u);
    EXPECT_TRUE(StateIsWhole(ReadFileText(state)));
    std::printf("[ stuck    ] SIGTERM with a job stuck on its device: exit %d after %.2f s\n", status, seconds);
}

// 50 jobs at once to one printer (PWG and Apple raster, PNG, the printer's own language) and 20 uploads
// cut off inside their raster: PAPPL streamed raster uploads past its queue, raced for the
// device and deadlocked. Every job must end, the completed ones as whole pages on the device, the
// cut ones aborted, the server must answer afterwards and its state file be whole.
TEST_F(ServerTest, ManyJobsAtOnceAndCutUploadsLeaveWholePages) {
#if BANDJET_TEST_SANITIZED
    // Under a sanitizer the seventy uploads take the server several times as long, past the
    // clients' bounded waits when other tests share the machine; the release build runs this.
    GTEST_SKIP() << "too slow under a sanitizer for the clients' bounded waits";
#endif
    AppServer& server = NewServer();
    Start(server);
    const std::string device = server.folder + "/busy.prn";
    WriteText(device, "");
    ASSERT_EQ(server.AddPrinter("busy", "bandjet_cmyk", device), "");
    // A stream of the printer's own language, from a first job.
    std::string error;
    const int first = server.Submit("busy", SuiteDocuments().png, {}, &error);
    ASSERT_GT(first, 0) << error;
    ASSERT_EQ(server.WaitForJob("busy", first), "completed");
    const std::string raw = server.folder + "/page.bandjet";
    std::filesystem::rename(device, raw);
    WriteText(device, "");

    struct Kind {
        std::string file;
        std::string format;  // document-format, or empty for the server to tell it from the data
        size_t pages;
        int count;
    };
    const std::vector<Kind> kinds = {
        {SuiteDocuments().raster, {}, 2, 20},
        {SuiteDocuments().appleRaster, {}, 2, 5},
        {SuiteDocuments().png, {}, 1, 15},
        {raw, "application/vnd.bandjet", 1, 10},
    };
    const std::vector<uint8_t> raster = ReadFileBytes(SuiteDocuments().raster);
    const std::string cutDocument(raster.begin(), raster.begin() + static_cast<long>(raster.size() / 3));
    std::vector<std::thread> clients;
    std::vector<int> jobs(50, -1);
    std::vector<std::string> errors(50);
    size_t expectedPages = 0;
    int slot = 0;
    const auto start = Clock::now();
    for (const Kind& kind : kinds) {
        for (int i = 0; i < kind.count; ++i, ++slot) {
            expectedPages += kind.pages;
            clients.emplace_back([&, slot, kind] {
                // One Print-Job request on a connection of its own, as the cut uploads send theirs.
                ipp_t* request = NewRequest(IPP_OP_PRINT_JOB, server.PrinterUri("busy"));
                ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "busy");
                if (!kind.format.empty()) {
                    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, kind.format.c_str());
                }
                const std::vector<uint8_t> document = ReadFileBytes(kind.file);
                const std::string response = HttpExchange({}, "127.0.0.1", server.port,
                    IppPost(request, "localhost", "/ipp/print/busy", std::string(document.begin(), document.end())));
                jobs[static_cast<size_t>(slot)] = JobIdOf(response);
                errors[static_cast<size_t>(slot)] = response.substr(0, response.find("\r\n"));
            });
        }
    }
    for (int i = 0; i < 20; ++i) {
        clients.emplace_back([&] {
            // Print-Job promising the whole raster, then the connection closes a third of the way in.
            ipp_t* request = NewRequest(IPP_OP_PRINT_JOB, server.PrinterUri("busy"));
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/pwg-raster");
            std::string post = IppPost(request, "localhost", "/ipp/print/busy", std::string(raster.begin(), raster.end()));
            post.resize(post.size() - raster.size() + cutDocument.size());
            const int fd = ConnectIn({}, "127.0.0.1", server.port);
            if (fd < 0) return;
            (void)!write(fd, post.data(), post.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            close(fd);
        });
    }
    for (std::thread& client : clients) client.join();
    const double submitted = SecondsSince(start);
    for (size_t i = 0; i < jobs.size(); ++i) ASSERT_GT(jobs[i], 0) << "job " << i << ": " << errors[i];

    for (const int job : jobs) EXPECT_EQ(server.WaitForJob("busy", job, 120), "completed") << "job " << job;
    const double ended = SecondsSince(start);
    const std::string attributes = HttpExchange(
        {}, "127.0.0.1", server.port,
        IppPost(NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, server.PrinterUri("busy")), "localhost", "/ipp/print/busy"));
    EXPECT_EQ(IppStatus(attributes), IPP_STATUS_OK) << "the server does not answer";
    const decode::DecodeResult decoded = DecodeBytes(ReadFileBytes(device));
    EXPECT_FALSE(decoded.error) << (decoded.error ? decode::FormatError(*decoded.error) : "");
    EXPECT_EQ(decoded.pages.size(), expectedPages);
    // The cut uploads' jobs queue behind the others and end as they are reached.
    RunResult listed;
    size_t aborted = 0;
    const auto cutStart = Clock::now();
    for (bool first = true;; first = false) {
        if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        listed = server.Command({"jobs", "-d", "busy"});
        aborted = 0;
        for (size_t at = listed.output.find("aborted"); at != std::string::npos; at = listed.output.find("aborted", at + 1)) ++aborted;
        if (aborted >= 20 || SecondsSince(cutStart) > 60) break;
    }
    EXPECT_EQ(aborted, 20u) << listed.output;
    EXPECT_TRUE(server.Stop() == false);
    EXPECT_TRUE(StateIsWhole(ReadFileText(server.folder + "/bandjet-printer-app.state")));
    std::printf("[ busy     ] 50 jobs and 20 cut uploads: submitted in %.1f s, all ended in %.1f s, %zu whole pages, %zu aborted\n",
                submitted, ended, decoded.pages.size(), aborted);
}

}  // namespace
}  // namespace bandjet::printer_app_test
