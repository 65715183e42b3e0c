// The page that shows the PC's screen, takes its keys and reads out its readings: plain HTML
// and JavaScript, served from the program itself and fetching nothing from elsewhere.
#pragma once
#include <string>

// The page, titled with the program's name.
std::string web_page(const char* program);
