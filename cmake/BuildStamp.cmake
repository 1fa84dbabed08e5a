# Writes the build's own date and time, in the form the version banner prints.
string(TIMESTAMP D "%b %d %Y")
string(TIMESTAMP T "%H:%M:%S")
# "Nov 06 2001" reads "Nov  6 2001" in the banner.
string(REGEX REPLACE "^([A-Za-z]+) 0" "\\1  " D "${D}")
set(TEXT "// Generated at build time.\nextern const char gszBuildDate[] = \"${D}\";\nextern const char gszBuildTime[] = \"${T}\";\n")
if(EXISTS ${OUT})
    file(READ ${OUT} OLD)
else()
    set(OLD "")
endif()
if(NOT OLD STREQUAL TEXT)
    file(WRITE ${OUT} "${TEXT}")
endif()
