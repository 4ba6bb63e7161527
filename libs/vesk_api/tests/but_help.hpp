#pragma once
// `VESK_BUT_HELP(id, op)` is `op(id)` for every tool of vesk_api/tools.inc but `help`, which is final
// in the service interface: the test services declare and define each other operation from the table
// with `#define VESK_TOOL(id_, ...) VESK_BUT_HELP(id_, THEIR_OP)`.

#define VESK_BUT_HELP_PROBE_help ~, 1
#define VESK_BUT_HELP_SECOND_(a, b, ...) b
#define VESK_BUT_HELP_SECOND(...) VESK_BUT_HELP_SECOND_(__VA_ARGS__)
#define VESK_BUT_HELP_IS(id_) VESK_BUT_HELP_SECOND(VESK_BUT_HELP_PROBE_##id_, 0, ~)
#define VESK_BUT_HELP_CAT_(a, b) a##b
#define VESK_BUT_HELP_CAT(a, b) VESK_BUT_HELP_CAT_(a, b)
#define VESK_BUT_HELP_1(id_, op_)
#define VESK_BUT_HELP_0(id_, op_) op_(id_)
#define VESK_BUT_HELP(id_, op_) VESK_BUT_HELP_CAT(VESK_BUT_HELP_, VESK_BUT_HELP_IS(id_))(id_, op_)
