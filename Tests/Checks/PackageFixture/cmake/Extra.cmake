find_package(ZLIB REQUIRED) # asked for in a .cmake file
find_program(NODE_PROGRAM NAMES nodejs node REQUIRED)
