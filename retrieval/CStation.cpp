/*
 * Takes the code and name by value and moves them in.
 */
#include "retrieval/CStation.h"

#include <utility>

CStation::CStation(std::string code, std::string name) : m_strCode(std::move(code)), m_strName(std::move(name)) {}
