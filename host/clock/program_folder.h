// The folder of the running program itself, where a build tree keeps what the program loads
// and from which an installed program finds its data; empty when it cannot be found.
#pragma once
#include <string>

std::string host_program_folder();
