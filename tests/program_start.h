#pragma once
// A tool started as a program, without a shell, as from an interactive one.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

// Starts program with the arguments, its standard error into the file errors
// and the environment's variables changed as given; the child's id.
inline pid_t StartProgram(const char* program, const std::vector<std::string>& arguments,
                          const std::string& errors,
                          const std::vector<std::pair<std::string, std::string>>& environment = {})
{
    const pid_t pid = fork();
    if (pid == 0) {
        // The endings' signals as an interactive shell leaves them, whatever the test inherited.
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            std::signal(s, SIG_DFL);
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    return pid;
}
