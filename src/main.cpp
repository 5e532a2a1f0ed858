/*
 * Entry point: hands every argument, the program name included, to run and returns its status.
 */
#include "lib/run.hpp"

int main(int argc, char** argv) { return app_lib::run(std::vector<std::string>(argv, argv + argc)); }
