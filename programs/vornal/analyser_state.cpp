#include "analyser_state.h"

analyser_record analyser_state = {};
