/*
 * Forks a child that sets up its folder, display variables and standard streams and then becomes
 * the program, while the parent keeps the pid and polls for the end with WaitChild. Failures to
 * enter the folder or start the program reach the parent as exit codes.
 */
#include "ChildRun.h"
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

pid_t StartChild(const std::string& folder, const std::string& program, std::vector<std::string> args,
                 const char* input, bool display)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        // Comes first, because relative paths of the input, the output files and the program are
        // resolved from this folder.
        if (chdir(folder.c_str()) != 0)
            _exit(90);
        if (!display)
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }
        // No input: a pipe already at its end. Not /dev/null, which a machine
        // may have as a plain file that other processes write into.
        int in = -1;
        if (input)
            in = open(input, O_RDONLY);
        else if (int ends[2]; pipe(ends) == 0)
        {
            // With the write end open a read would wait for data; closed, it returns end of file.
            close(ends[1]);
            in = ends[0];
        }
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        std::string exe = program;
        argv.push_back(exe.data());
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers inherited
        // from the parent.
        _exit(91);
    }
    return pid;
}

int WaitChild(pid_t pid, int seconds, bool goOn)
{
    int status = 0;
    // 100 polls of 10 ms make a second, so 30 seconds are 3000 polls.
    for (int i = 0; i < seconds * 100; i++)
    {
        // An exit with 3 gives 3; an end by SIGKILL gives 128 + 9 = 137.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(10000);
    }
    if (!goOn)
    {
        kill(pid, SIGKILL);
        // Reaps the killed child, which would otherwise stay as a zombie.
        waitpid(pid, &status, 0);
    }
    return -1;
}
