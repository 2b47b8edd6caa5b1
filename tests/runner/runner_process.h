// A program of the runner's tests started as a child process: its standard input a pipe the test
// writes to (the Enter key), its output and errors in files the test reads while it runs.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Quillfen::Boot::Testing {

inline std::string ReadWhole(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    std::ostringstream text;
    text << input.rdbuf();
    return text.str();
}

class RunnerProcess {
public:
    RunnerProcess(const std::string& program, const std::vector<std::string>& arguments, std::string out,
                  std::string err)
        : out_(std::move(out)), err_(std::move(err)) {
        std::vector<std::string> line = {program};
        line.insert(line.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : line) argv.push_back(argument.data());
        argv.push_back(nullptr);
        int input[2];
        if (::pipe2(input, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        input_ = input[1];
        EXPECT_GT(pid_, 0) << "cannot start " << program;
    }
    ~RunnerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) ::close(input_);
    }
    RunnerProcess(const RunnerProcess&) = delete;
    RunnerProcess& operator=(const RunnerProcess&) = delete;

    // What it has printed so far.
    std::string Output() const { return ReadWhole(out_); }
    std::string Errors() const { return ReadWhole(err_); }

    // Presses Enter.
    void PressEnter() { ASSERT_EQ(::write(input_, "\n", 1), 1); }

    // Waits until its output holds `text`; false (and a test failure) when it ends first or `limit`
    // passes.
    bool WaitForOutput(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (Output().find(text) == std::string::npos) {
            if (Exited() || std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no \"" << text << "\" in the output:\n" << Output() << Errors();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Waits for it to end; its exit code (-1 when it was killed: after `limit`, and that fails the
    // test).
    int Wait(std::chrono::seconds limit = std::chrono::seconds(120)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!Exited()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the runner did not end:\n" << Output();
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }

    // Asks it to end (SIGTERM) unless it has ended already; its exit code.
    int Stop() {
        if (!Exited()) ::kill(pid_, SIGTERM);
        return Wait(std::chrono::seconds(20));
    }

    bool Exited() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
        return true;
    }

private:
    std::string out_;
    std::string err_;
    pid_t pid_ = -1;
    int input_ = -1;
    int status_ = -1;
};

}  // namespace Quillfen::Boot::Testing
