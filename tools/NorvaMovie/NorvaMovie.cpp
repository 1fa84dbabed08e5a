// Writes the sample movies into a video folder: NorvaMovie <folder>.
#include "NorvaMovie/MovieWriter.h"
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: NorvaMovie <video folder>\n");
        return 2;
    }
    for (const SMovieSpec& m : gaIntroMovies)
    {
        // The spec carries only a file name, so the folder is put in front here. The first failure
        // stops the run; a movie written before it stays.
        const std::string error = WriteMovie(std::string(argv[1]) + "/" + m.mpName, m);
        if (!error.empty())
        {
            fprintf(stderr, "NorvaMovie: %s: %s failed\n", m.mpName, error.c_str());
            return 1;
        }
    }
    return 0;
}
