// The clips' automation points as the project file holds them (project_points.cpp).
#pragma once
#include <string>

struct StockProject;
std::string project_points_text(const StockProject& p);
// A load: begin before its lines, offer each line (true: a point of one of `tracks` tracks, kept),
// apply once the project's sequences are there.
void project_points_begin();
bool project_points_line(const std::string& line, size_t tracks);
void project_points_apply(StockProject* p);
