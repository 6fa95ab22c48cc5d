"""Python helpers that ship alongside the _kvl extension module."""
