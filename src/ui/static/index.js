// The page's script: talks to the program over its loopback JSON API.
$(function () {
  $('#login-form').on('submit', function (event) {
    event.preventDefault();
    $.post('/login', { username: $('#username').val(), password: $('#password').val() }, function (r) {
      if (r.error) {
        $('#login-error').text(r.error).removeClass('hidden');
      } else {
        $('#login-error').addClass('hidden');
      }
    });
  });
});
