"""The result database, in one place: `format` (the versions, the tables and
every codec of what they hold) and `store` (`Store`, every SQL statement of
the tool).  The rest of the package asks these two and knows no layout."""
