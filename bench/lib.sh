# Sourced by the benchmark scripts: the helpers that turn measured runs into figures.

# ratio A B: A over B, with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# value NAME: the value of the line "NAME: value" on standard input.
value() { sed -n "s/^$1: //p"; }
# median VALUES...: the middle one of an odd number of values.
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
