"""cmake/targets.txt, the table of every machine wol is built for: a row
each, its fields by the names of the table's columns, "-" read as None;
debs and cpus are lists."""
import os

LISTS = ("debs", "cpus")

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake", "targets.txt")


class Target:
    def __init__(self, fields):
        self.__dict__.update(fields)

    @property
    def windows(self):
        return self.triplet.endswith("-mingw32")


def read(path=TABLE):
    with open(path) as f:
        lines = f.read().splitlines()
    columns = next(line.split()[1:] for line in lines if line.startswith("# name "))
    rows = []
    for line in lines:
        if line and not line.startswith("#"):
            fields = dict(zip(columns, (None if v == "-" else v for v in line.split())))
            for column in LISTS:
                fields[column] = fields[column].split(",") if fields[column] else []
            rows.append(Target(fields))
    return rows


TARGETS = read()
