/*
 * audio_log.cpp - reading the drift records of the diagnostic log. The
 * record is written in five pieces, and a line of another thread may stand
 * between them: each record is found by its first field, its first four
 * pieces are read there and its counts at the next "Add_S:". A record that
 * does not read whole is skipped.
 */
#include "audio_log.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

std::vector<DriftRecord> ReadDriftRecords(const std::string &path) {
  std::vector<DriftRecord> records;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return records;
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  for (size_t at = text.find("In_S:"); at != std::string::npos; at = text.find("In_S:", at + 5)) {
    const char *p = text.c_str() + at;
    long chunk = 0, h = 0, m = 0, s = 0, diff = 0, adj = 0, add = 0, del = 0, total = 0;
    if (std::sscanf(p, "In_S:%ld;Time:%ld:%ld:%ld;Diff_S:%ld;Adj_S:%ld;", &chunk, &h, &m, &s, &diff,
                    &adj) != 6)
      continue;
    const char *counts = std::strstr(p, "Add_S:");
    if (!counts || std::sscanf(counts, "Add_S:%ld,Del_S:%ld,Total_S:%ld", &add, &del, &total) != 3)
      continue;
    DriftRecord r;
    r.atMs = ((h * 60.0 + m) * 60.0 + s) * 1000.0;
    r.chunk = static_cast<int32_t>(chunk);
    r.diff = static_cast<int32_t>(diff);
    r.inserted = static_cast<int32_t>(add);
    r.dropped = static_cast<int32_t>(del);
    records.push_back(r);
  }
  return records;
}
