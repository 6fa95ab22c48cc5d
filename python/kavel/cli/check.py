"""kavel check: name every damaged part of a result database."""

from kavel import check


def register(commands):
    parser = commands.add_parser(
        "check",
        help="name every damaged part of a result database",
        description="Check a result database: SQLite's own integrity check, every stored "
        "result against its Morse graph text, the chunks and the stored pattern answers.  "
        "Prints one line per damaged part and exits 1, or says it is sound; "
        "`kavel sweep -o DATABASE --repair` mends what is damaged.",
    )
    parser.add_argument("database", metavar="DATABASE")
    return parser


def run(args, out):
    damage = check.inspect(args.database)
    for part in damage:
        out.write("Damaged: %s.\n" % part)
    if damage:
        out.write(
            "%s: %d damaged part%s; `kavel sweep -o %s --repair` recomputes what is damaged.\n"
            % (args.database, len(damage), "" if len(damage) == 1 else "s", args.database)
        )
        return 1
    out.write("%s: nothing is damaged.\n" % args.database)
    return 0
