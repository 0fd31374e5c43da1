-- Compatibility unit "windows": games load it, and nothing in it is used.
return {}
