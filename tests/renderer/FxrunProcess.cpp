/*
 * Runs a program as a child process with its standard output and standard error on two pipes,
 * gathers both, then reaps the child and turns its wait status into one exit code. Both public
 * functions only build an argument vector and hand it to Spawn, which blocks the caller until the
 * child has ended. The pipes are drained before the wait, because a child stuck writing to a full
 * pipe would never exit.
 */
#include "FxrunProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace rendertest {

namespace {

FxrunResult Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                  const std::function<void(const std::string&, pid_t)>& onError) {
    int out[2], err[2];
    // O_CLOEXEC keeps the original pipe ends out of the started program. The copies that dup2
    // makes on descriptors 1 and 2 do not carry the flag, so they survive the exec.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    // getenv finds the first entry of a name: ours must replace, not follow.
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const auto& extra : extraEnv) replaced = replaced || nameOf(extra) == nameOf(*e);
        if (!replaced) env.emplace_back(*e);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // These arrays point into the strings of env and argv, so neither may change before the spawn
    // call returns.
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends: while one stays open, read never reports the end and
    // the loop below never finishes.
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }

    FxrunResult result;
    // Both pipes are watched together. Reading one to its end first could hang, with the child
    // blocked on the other.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                // poll ignores a negative descriptor, so the finished pipe stays in the array
                // without waking the loop.
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, size_t(n));
            if (i == 1 && onError) onError(result.err, pid);
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by SIGINT (2) gives 130, as a shell would report it.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace

FxrunResult RunFxrun(const FxrunRun& run) {
    std::vector<std::string> argv = {FXRUN};
    argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());
    return Spawn(argv, run.environment, run.onError);
}

FxrunResult RunProgram(const std::vector<std::string>& argv) {
    return Spawn(argv, {}, nullptr);
}

}  // namespace rendertest
