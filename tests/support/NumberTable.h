#pragma once
// Rows of whitespace-separated numbers from a text file; a line that is not
// all numbers (a header) is skipped. No rows when the file cannot be read.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::vector<double>> ReadNumberTable(const std::string& path)
{
    std::vector<std::vector<double>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<double> row;
        double v;
        while (ls >> v)
            row.push_back(v);
        if (!row.empty() && ls.eof())
            rows.push_back(row);
    }
    return rows;
}
