#ifndef QELP_TESTS_CLI_RUN_BINARY_H
#define QELP_TESTS_CLI_RUN_BINARY_H

// Runs the real qelp program with given arguments and standard input, and
// collects its exit status, standard output and standard error.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qelp_test {

struct run_result {
    int status;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A scratch folder for one test process.
inline const std::string& scratch_dir() {
    static std::string dir = [] {
        char name[] = "/tmp/qelp_cli_XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

// `stdout_path` empty: capture standard output; otherwise send it there.
// `stdin_path` non-empty: standard input comes from that path, not `input`.
inline run_result run_qelp(const std::vector<std::string>& args, const std::string& input,
                           const std::string& stdout_path = "", const std::string& stdin_path = "") {
    const std::string in_path = stdin_path.empty() ? scratch_dir() + "/stdin" : stdin_path;
    const std::string out_path = stdout_path.empty() ? scratch_dir() + "/stdout" : stdout_path;
    const std::string err_path = scratch_dir() + "/stderr";
    if (stdin_path.empty()) {
        write_file(in_path, input);
    }
    pid_t child = fork();
    if (child == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) {
            _exit(127);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(QELP_BINARY));
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(QELP_BINARY, argv.data());
        _exit(127);
    }
    int raw = 0;
    waitpid(child, &raw, 0);
    run_result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    result.out = stdout_path.empty() ? read_file(out_path) : std::string();
    result.err = read_file(err_path);
    return result;
}

}  // namespace qelp_test

#endif
