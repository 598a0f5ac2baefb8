// Finds the module's calls the way a driver does: LoadLibrary and GetProcAddress on Windows,
// dlopen and dlsym elsewhere, so both builds run the same jobs through function pointers.
#include "output_calls.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using AnyCall = void (*)();

#if defined(_WIN32)
using Library = HMODULE;

Library OpenLibrary(const char* path) { return LoadLibraryA(path); }

AnyCall FindCall(Library library, const char* name) {
    return reinterpret_cast<AnyCall>(GetProcAddress(library, name));
}

std::string LoadError() { return "error " + std::to_string(GetLastError()); }
#else
using Library = void*;

Library OpenLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

AnyCall FindCall(Library library, const char* name) {
    return reinterpret_cast<AnyCall>(dlsym(library, name));
}

std::string LoadError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}
#endif

template <typename Call>
bool Find(Library library, const char* name, Call* call, std::string* error) {
    AnyCall found = FindCall(library, name);
    if (found == nullptr) {
        *error += std::string(error->empty() ? "" : ", ") + name;
        return false;
    }
    *call = reinterpret_cast<Call>(found);
    return true;
}

}  // namespace

bool LoadOutputCalls(const char* path, OutputCalls* calls, std::string* error) {
    error->clear();
    Library library = OpenLibrary(path);
    if (library == nullptr) {
        *error = std::string("cannot load ") + path + ": " + LoadError();
        return false;
    }
    // Every lookup runs, so the message lists all missing names at once.
    bool ok = Find(library, "OutputOpen", &calls->open, error);
    ok &= Find(library, "OutputInitTwo", &calls->initTwo, error);
    ok &= Find(library, "OutputInitPart", &calls->initPart, error);
    ok &= Find(library, "OutputProduceThree", &calls->produceThree, error);
    ok &= Find(library, "OutputFlushThree", &calls->flushThree, error);
    ok &= Find(library, "OutputFormFeedThree", &calls->formFeedThree, error);
    ok &= Find(library, "OutputCompleteThree", &calls->completeThree, error);
    ok &= Find(library, "OutputClose", &calls->close, error);
    static const char* const kLegacy[6] = {"OutputInit",  "OutputProduce",  "OutputProduceTwo",
                                           "OutputFlush", "OutputFormFeed", "OutputComplete"};
    for (int i = 0; i < 6; ++i) ok &= Find(library, kLegacy[i], &calls->legacy[i], error);
    if (!ok) *error = std::string(path) + " does not export " + *error;
    // The library stays loaded until the process ends, as a driver keeps it.
    return ok;
}
