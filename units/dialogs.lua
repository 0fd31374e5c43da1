-- Compatibility unit "dialogs": games load it, and nothing in it is used.
return {}
