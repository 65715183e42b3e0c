// The rows of measure's table: one function each, named in measure_table (measure_rows.cpp)
// with the parameter it is given. A row's function takes the runs it needs (measure_runs.h),
// made on first use, and prints its line with row().
#pragma once
#include <string>
#include <vector>

struct measure_row {
    const char* name; // what `measure NAME` selects: the name, or its start up to an "_"
    void (*measure)(const std::string& parameter);
    const char* parameter;
};
extern const std::vector<measure_row> measure_table;

// One line of the table: what, the figure, and the goal (met or not, and which) if any.
void row(const std::string& what, const std::string& value, const std::string& goal = "");
std::string table_text();     // the rows printed so far
std::string costliest_text(); // the callgrind rows' costliest functions, when measured
