// Runs a fuzz target over files and folders given on the command line, so
// every ordinary build replays the seeds and the inputs that once broke us.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static bool replay_file(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "replay: cannot open %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    std::fclose(f);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

static int replay(const std::string& path, bool& ok) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return 0;  // a target may have no regressions folder yet
    }
    if (!S_ISDIR(st.st_mode)) {
        ok = replay_file(path) && ok;
        return 1;
    }
    DIR* dir = opendir(path.c_str());
    if (!dir) {
        ok = false;
        return 0;
    }
    int count = 0;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    for (const std::string& name : names) {
        count += replay(path + "/" + name, ok);
    }
    return count;
}

int main(int argc, char** argv) {
    bool ok = true;
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        count += replay(argv[i], ok);
    }
    std::printf("replayed %d inputs\n", count);
    return ok ? 0 : 1;
}
