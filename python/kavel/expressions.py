"""Boolean rules as the model formats write them, read into truth tables.

The reader and the truth tables are `kavel.lang`'s (`boolean`, `tables`);
this module names them for the readers of models:

    parse(text, what)      the tree of a rule (the .bnet flavour)
    evaluate(tree, state)  its value for a dict name -> 0/1
    names(tree)            the names it reads, in order of first mention
    polarity(tree)         name -> the signs it reads them in
    table(tree, inputs)    its truth table over a list of names
"""

from kavel.lang.boolean import evaluate, names, parse, polarity  # noqa: F401
from kavel.lang.tables import table  # noqa: F401
