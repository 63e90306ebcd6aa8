"""How each check of the built files ends: a line for each failure, then
status 1; or, when nothing failed, its summary of what held."""
import sys


def report(failures, summary):
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print(summary)
