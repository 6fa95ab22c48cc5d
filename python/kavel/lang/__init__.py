"""The package's languages, read in one place.

`names` is the lexicon: the node names the tool accepts, the same for the
network text, rule files, the query language, pattern texts and every model
format.  `boolean` is the one reader of Boolean rules (rule files, .bnet,
.aeon; SBML-qual math is turned into the same tree), `tables` the truth tables
of rules, `query` and `pattern` read the query language and pattern texts
without a network and bind them to one in a second step.  No reader here
recurses on the depth of an expression: parsing, printing and evaluating are
iterative, so nesting has no limit.
"""
