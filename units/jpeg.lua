-- Compatibility unit "jpeg": games load it, and nothing in it is used.
return {}
