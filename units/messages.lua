-- Compatibility unit "messages": games load it, and nothing in it is used.
return {}
