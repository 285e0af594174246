// One line per goal, which scripts/bench gathers into its table:
// "GOAL|benchmark|figure|goal|met" (or "NOT met"). Returns whether the goal is met.
#pragma once
#include <cstdio>

// `below`: the figure must be under the goal, else at most the goal.
inline bool bench_goal(const char* what, double figure, const char* unit, double goal, bool below) {
  bool met = below ? figure < goal : figure <= goal;
  printf("GOAL|%s|%.3g %s|%s %.3g %s|%s\n", what, figure, unit, below ? "below" : "at most", goal, unit,
         met ? "met" : "NOT met");
  return met;
}
